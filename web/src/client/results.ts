import * as z from 'zod';

// Forms of the results the session asks for. The result objects are loose (members they do
// not name are kept); content blocks and resource contents drop unnamed members.

const object = z.looseObject({});

const textContents = z.object({
  uri: z.string(),
  mimeType: z.string().optional(),
  text: z.string(),
});

const blobContents = z.object({
  uri: z.string(),
  mimeType: z.string().optional(),
  blob: z.base64(),
});

const resourceContents = z.union([textContents, blobContents]);

const contentBlock = z.discriminatedUnion('type', [
  z.object({
    type: z.literal('text'),
    text: z.string(),
    annotations: object.optional(),
    _meta: object.optional(),
  }),
  z.object({ type: z.literal('image'), data: z.base64(), mimeType: z.string() }),
  z.object({ type: z.literal('audio'), data: z.base64(), mimeType: z.string() }),
  z.object({
    type: z.literal('resource_link'),
    uri: z.string(),
    name: z.string(),
    title: z.string().optional(),
    description: z.string().optional(),
    mimeType: z.string().optional(),
    size: z.number().optional(),
    icons: z.array(object).optional(),
    annotations: object.optional(),
    _meta: object.optional(),
  }),
  z.object({ type: z.literal('resource'), resource: resourceContents }),
]);

export const initializeResult = z.looseObject({
  protocolVersion: z.string(),
  capabilities: object,
  serverInfo: z.looseObject({ name: z.string(), version: z.string() }),
  instructions: z.string().optional(),
});

export const toolResult = z.looseObject({
  content: z.array(contentBlock).default([]),
  structuredContent: object.optional(),
  isError: z.boolean().optional(),
});

export const readResourceResult = z.looseObject({
  contents: z.array(resourceContents),
});

export type InitializeResult = z.output<typeof initializeResult>;
export type ToolResult = z.output<typeof toolResult>;
export type ContentBlock = z.output<typeof contentBlock>;
export type ReadResourceResult = z.output<typeof readResourceResult>;
