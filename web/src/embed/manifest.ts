import manifestFile from '../../static/pet-packages/9orb/manifest.json';
import type { RuntimeState } from './runtime-state';

export interface PropertyDescriptor {
  key: keyof RuntimeState;
  label: string;
  type: 'enum' | 'color' | 'number' | 'boolean' | 'string';
  options?: string[];
  min?: number;
  max?: number;
  step?: number;
  description: string;
}

export interface PetManifest {
  id: string;
  slug: string;
  name: string;
  version: string;
  description: string;
  entryPath: string;
  protocolVersion: number;
  recommendedSize: { width: number; height: number };
  defaults: RuntimeState;
  editableProps: PropertyDescriptor[];
}

/** The package manifest, served as /pet-packages/9orb/manifest.json. */
const MANIFEST: PetManifest = manifestFile as PetManifest;

/** A copy of the manifest that the receiver may change freely. */
export function manifestCopy(): PetManifest {
  return structuredClone(MANIFEST);
}
