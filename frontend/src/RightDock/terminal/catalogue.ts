// The shells of this computer, asked once per page load.
import { PLATFORM, ptyInfo } from '../../shortcuts';
import type { ShellCatalogue } from './types';

let pending: Promise<ShellCatalogue> | null = null;

export function shellCatalogue(): Promise<ShellCatalogue> {
  pending ??= ptyInfo().then(
    (c) => ({ shells: Array.isArray(c?.shells) ? c.shells : [], os: c?.os ?? PLATFORM, windowsBuild: c?.windowsBuild }),
    () => ({ shells: [], os: PLATFORM, windowsBuild: 0 }),
  );
  return pending;
}
