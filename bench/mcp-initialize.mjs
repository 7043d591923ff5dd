// The desktop's first MCP request, for the start-up benchmarks: an initialize on a connection of
// its own, as the program sends it to a service that may have just started.
import http from 'node:http';

const INITIALIZE = JSON.stringify({
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: {
    protocolVersion: '2025-11-25',
    capabilities: {},
    clientInfo: { name: 'vantrel-pet-desktop', version: '0.1.0' },
  },
});

/**
 * Sends an initialize to 127.0.0.1:`port` and resolves once the service has answered it; rejects
 * with the answer when it is not a session's start, and with ECONNREFUSED while nothing listens.
 */
export function initialize(port) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      `http://127.0.0.1:${port}/mcp`,
      {
        method: 'POST',
        agent: false,
        headers: {
          'content-type': 'application/json',
          accept: 'application/json, text/event-stream',
          connection: 'close',
        },
      },
      (res) => {
        let body = '';
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () => {
          if (res.statusCode === 200 && body.includes('"protocolVersion"')) resolve();
          else reject(new Error(`initialize answered ${res.statusCode}: ${body}`));
        });
      },
    );
    req.on('error', reject);
    req.end(INITIALIZE);
  });
}
