/** Fixed defaults shared by the commands (kept free of heavy imports for a quick command line). */
export const SERVICE_VERSION = '0.1.0';
export const CLOUD_DEFAULT_PORT = 18790;
export const ADOPTER_DEFAULT_PORT = 18789;
export const DEFAULT_CLOUD_URL = `http://127.0.0.1:${CLOUD_DEFAULT_PORT}/mcp`;
