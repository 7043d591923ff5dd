/** Fixed defaults shared by the commands (kept free of heavy imports for a quick command line). */
export const SERVICE_VERSION = '0.1.0';
export const CLOUD_DEFAULT_PORT = 18790;
export const ADOPTER_DEFAULT_PORT = 18789;
export const DEFAULT_CLOUD_URL = `http://127.0.0.1:${CLOUD_DEFAULT_PORT}/mcp`;
/** The desktop gives up on a request after 60 s: a chat is answered well within that. */
export const DEFAULT_LLM_TIMEOUT_MS = 50_000;
/** How long the desktop waits for any answer of the pet service. */
export const DESKTOP_REQUEST_TIMEOUT_MS = 60_000;
