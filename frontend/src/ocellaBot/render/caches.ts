// The page's caches of built geometry and fur, with their limits, and the
// builds in flight so that each is made once.
import { buildGeometry, type Geometry } from '../geom/geometry';
import { clearMeshCaches } from '../face/mesh';
import { buildFur, type FurLayers, type FurKey } from './fur';
import { dropQueuedBuilds, enqueueBuild } from './idleQueue';

const geometries = new Map<string, Geometry | null>();
const furs = new Map<string, FurLayers | null>();
const pendingGeometry = new Map<string, Promise<Geometry | null>>();
const pendingFur = new Map<string, Promise<FurLayers | null>>();
let generation = 0;
const listeners = new Set<() => void>();

export const geometryKey = (outline: string, n: number, halfDepth: number) => `${n}|${Math.round(halfDepth * 2) / 2}|${outline}`;

// A built geometry, or undefined while it is not built (the build is queued);
// null when its build failed, so the bot keeps its vector stand-in.
export function geometryFor(outline: string, n: number, halfDepth: number): Geometry | null | undefined {
  const key = geometryKey(outline, n, halfDepth);
  if (geometries.has(key)) return geometries.get(key);
  if (!pendingGeometry.has(key)) {
    const gen = generation;
    const p = enqueueBuild(buildGeometry(outline, n, Math.round(halfDepth * 2) / 2)).then(
      (g) => g as Geometry | null,
      () => null,
    );
    pendingGeometry.set(key, p);
    void p.then((g) => {
      if (gen !== generation) return;
      pendingGeometry.delete(key);
      if (geometries.size >= 48) geometries.clear();
      geometries.set(key, g);
      notify();
    });
  }
  return undefined;
}

export function furFor(key: FurKey, geometry: Geometry): FurLayers | null | undefined {
  const id = JSON.stringify(key);
  if (furs.has(id)) return furs.get(id);
  if (!pendingFur.has(id)) {
    const gen = generation;
    const p = enqueueBuild(buildFur(key, geometry)).then(
      (f) => f as FurLayers | null,
      () => null,
    );
    pendingFur.set(id, p);
    void p.then((f) => {
      if (gen !== generation) return;
      pendingFur.delete(id);
      // At most two resolutions per shape, and 24 in all, the oldest going first.
      const sameShape = [...furs.keys()].filter((k) => (JSON.parse(k) as FurKey).outline === key.outline && (JSON.parse(k) as FurKey).size !== key.size);
      const sizes = new Set(sameShape.map((k) => (JSON.parse(k) as FurKey).size));
      if (sizes.size >= 2) for (const k of sameShape) if ((JSON.parse(k) as FurKey).size === [...sizes][0]) furs.delete(k);
      while (furs.size >= 24) furs.delete(furs.keys().next().value as string);
      furs.set(id, f);
      notify();
    });
  }
  return undefined;
}

export function buildsPending(): boolean {
  return pendingGeometry.size > 0 || pendingFur.size > 0;
}

// Called when a build lands, so that waiting bots draw again.
export function onCacheChange(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function notify() {
  for (const fn of [...listeners]) fn();
}

export function clearBotCaches() {
  generation++;
  geometries.clear();
  furs.clear();
  pendingGeometry.clear();
  pendingFur.clear();
  dropQueuedBuilds();
  clearMeshCaches();
  notify();
}
