/**
 * The cloud pet service's MCP endpoint, fixed at build time through VITE_CLOUD_ENDPOINT.
 * Without it, the reference pet service on loopback.
 */
export const CLOUD_ENDPOINT: string =
  import.meta.env.VITE_CLOUD_ENDPOINT || 'http://127.0.0.1:18790/mcp';
