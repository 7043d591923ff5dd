// The environment for a program started by a test or a benchmark: everything it stores goes
// into `home`, a folder of the run's own, so that runs start alike and leave nothing behind.
import { join } from 'node:path';

export function privateHomeEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    NO_AT_BRIDGE: '1',
  };
}
