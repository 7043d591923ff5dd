import * as z from 'zod';
import { validate } from './validate';

// JSON-RPC 2.0 message forms. An object with a member outside its form is not a valid message.

const requestId = z.union([z.string(), z.int()]);
const object = z.looseObject({});

const request = z.strictObject({
  jsonrpc: z.literal('2.0'),
  id: requestId,
  method: z.string(),
  params: object.optional(),
});

const notification = z.strictObject({
  jsonrpc: z.literal('2.0'),
  method: z.string(),
  params: object.optional(),
});

const resultResponse = z.strictObject({
  jsonrpc: z.literal('2.0'),
  id: requestId,
  result: object,
});

const errorResponse = z.strictObject({
  jsonrpc: z.literal('2.0'),
  id: requestId.optional(),
  error: z.strictObject({ code: z.int(), message: z.string(), data: z.unknown().optional() }),
});

export type RequestId = z.output<typeof requestId>;
export type JsonRpcRequest = z.output<typeof request>;
export type JsonRpcNotification = z.output<typeof notification>;
export type JsonRpcResultResponse = z.output<typeof resultResponse>;
export type JsonRpcErrorResponse = z.output<typeof errorResponse>;
export type JsonRpcMessage =
  JsonRpcRequest | JsonRpcNotification | JsonRpcResultResponse | JsonRpcErrorResponse;

/**
 * Validates one incoming message. The form is chosen by the members present, so that a
 * mismatch is reported against the form the sender meant.
 */
export function parseMessage(value: unknown): JsonRpcMessage {
  return validate(formOf(value), value, 'JSON-RPC message');
}

function formOf(value: unknown): z.ZodType<JsonRpcMessage> {
  if (typeof value === 'object' && value !== null) {
    if ('method' in value) return 'id' in value ? request : notification;
    if ('error' in value) return errorResponse;
  }
  return resultResponse;
}

export function isRequest(message: JsonRpcMessage): message is JsonRpcRequest {
  return 'method' in message && 'id' in message;
}

export function isNotification(message: JsonRpcMessage): message is JsonRpcNotification {
  return 'method' in message && !('id' in message);
}

export function isResultResponse(message: JsonRpcMessage): message is JsonRpcResultResponse {
  return 'result' in message;
}
