// What the local-mode set-up view talks to: the host's two checks of this computer, the pet
// service client, the Binding store and the clipboard.
import { saveBinding } from '../client/binding';
import { petClient, type PetClient } from '../client/pet-client';
import type { Binding } from '../client/records';
import { invoke } from '../host/bridge';

export interface LocalModeDeps {
  /** The local language-model tools found on this computer ("claude", "codex", "ollama"). */
  detectLocalLlm(): Promise<string[]>;
  /** Whether something on this computer accepts connections on `port`. */
  checkLocalVantrel(port: number): Promise<boolean>;
  client: Pick<PetClient, 'switchEndpoint' | 'pet_subscribe' | 'readPetState'>;
  saveBinding(binding: Binding): Promise<void>;
  writeClipboard(text: string): Promise<void>;
}

async function detectLocalLlm(): Promise<string[]> {
  const answer = await invoke('detect_local_llm');
  if (!Array.isArray(answer) || !answer.every((name) => typeof name === 'string')) {
    throw new Error(`detect_local_llm answered ${JSON.stringify(answer)}, not a list of names`);
  }
  return answer;
}

async function checkLocalVantrel(port: number): Promise<boolean> {
  return (await invoke('check_local_vantrel', { port })) === true;
}

export const hostLocalModeDeps: LocalModeDeps = {
  detectLocalLlm,
  checkLocalVantrel,
  client: petClient,
  saveBinding,
  writeClipboard: (text) => navigator.clipboard.writeText(text),
};
