import { clsx, type ClassValue } from 'clsx';

export type { ClassValue };

// Strings and numbers, arrays at any depth, and the truthy keys of objects.
export function cx(...values: ClassValue[]): string {
  return clsx(values);
}
