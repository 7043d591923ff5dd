// A small HTTP server for the native HTTP tests; prints its port, then serves until killed.
import { createServer } from 'node:http';

const server = createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    switch (url.pathname) {
      case '/echo':
        response.writeHead(200, 'Fine', {
          'content-type': 'application/json',
          'x-multi': ['a', 'b'],
        });
        response.end(JSON.stringify({ method: request.method, headers: request.headers, body }));
        return;
      case '/pieces': {
        response.writeHead(200, { 'content-type': 'text/plain' });
        const pieces = ['one,', 'two,', 'three'];
        const next = () => {
          const piece = pieces.shift();
          if (piece === undefined) return response.end();
          response.write(piece);
          setTimeout(next, 50);
        };
        next();
        return;
      }
      case '/large': {
        response.writeHead(200, { 'content-type': 'application/octet-stream' });
        // 1.5 MiB: most of it at once, the rest a while later.
        const piece = Buffer.alloc(64 * 1024, 'x');
        for (let i = 0; i < 20; i++) response.write(piece);
        setTimeout(() => {
          for (let i = 0; i < 4; i++) response.write(piece);
          response.end();
        }, 500);
        return;
      }
      case '/hang':
        response.writeHead(200, { 'content-type': 'text/event-stream' });
        response.write('data: first\n\n');
        return; // never ends
      case '/no-head':
        return; // never answers
      case '/redirect-in':
        response.writeHead(302, { location: '/echo' });
        response.end('moved');
        return;
      case '/redirect-see-other':
        response.writeHead(303, { location: '/echo' });
        response.end();
        return;
      case '/redirect-out':
        response.writeHead(302, { location: `http://localhost:${server.address().port}/echo` });
        response.end();
        return;
      case '/set-cookie':
        response.writeHead(200, { 'set-cookie': 'session=abc123; Max-Age=3600; Path=/' });
        response.end('ok');
        return;
      case '/no-content':
        response.writeHead(204);
        response.end();
        return;
      default:
        response.writeHead(404, { 'content-type': 'text/plain' });
        response.end('not here');
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
