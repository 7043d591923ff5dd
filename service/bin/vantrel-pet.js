#!/usr/bin/env node
// The vantrel-pet command. The program itself is compiled from src/ into dist/.
let cli;
try {
  cli = await import('../dist/cli.js');
} catch (err) {
  if (err && err.code === 'ERR_MODULE_NOT_FOUND' && String(err.message).includes('dist')) {
    process.stderr.write(
      'vantrel-pet is not built yet: run "npm run build -w service" in the repository first.\n',
    );
    process.exit(1);
  }
  throw err;
}
process.exitCode = await cli.main(process.argv.slice(2));
