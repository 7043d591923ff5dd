/**
 * The text a view shows for a failure: an error's own message (host refusals, MCP and
 * transport errors all carry their whole text there), or the text form of any other value.
 */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
