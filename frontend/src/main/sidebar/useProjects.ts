// The project folders the agent may work in, kept in local storage.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fsHomeDir, readJson, readText, writeJson, writeText, isPlainObject } from '../../shortcuts';
import { openDialog } from '../../platform/plugins';
import type { Project } from '../chat/types';
import { confirmProjectSwitch } from '../../RightDock/dockDirty';

export const PROJECTS_KEY = 'trovik-projects';
export const ACTIVE_PROJECT_KEY = 'trovik-active-project';

export function readProjects(): Project[] {
  const v = readJson(PROJECTS_KEY);
  if (!Array.isArray(v)) return [];
  return v
    .filter((p): p is Record<string, unknown> => isPlainObject(p) && typeof p.path === 'string')
    .map((p) => ({ path: p.path as string, name: typeof p.name === 'string' ? p.name : projectName(p.path as string) }));
}

export function projectName(path: string): string {
  const bare = path.replace(/[\\/]+$/, '');
  return bare.split(/[\\/]/).pop() || path;
}

export function useProjects() {
  const [projects, setProjects] = useState<Project[]>(readProjects);
  const [activePath, setActivePath] = useState<string | null>(() => readText(ACTIVE_PROJECT_KEY));
  const [home, setHome] = useState<string | null>(null);
  const activeRef = useRef(activePath);
  activeRef.current = activePath;
  // A switch that would drop the dock's unsaved edits asks first.
  const mayMoveTo = (next: string | null) => next === activeRef.current || confirmProjectSwitch();

  useEffect(() => {
    let alive = true;
    fsHomeDir().then(
      (h) => alive && setHome(typeof h === 'string' ? h : null),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const save = (list: Project[], active: string | null) => {
    writeJson(PROJECTS_KEY, list);
    writeText(ACTIVE_PROJECT_KEY, active);
  };

  const selectProject = useCallback(
    (path: string | null) => {
      if (!mayMoveTo(path)) return;
      activeRef.current = path;
      setActivePath(path);
      writeText(ACTIVE_PROJECT_KEY, path);
    },
    [],
  );

  const addPath = useCallback((raw: string) => {
    const path = raw.trim();
    if (!path) return;
    const same = activeRef.current?.toLowerCase() === path.toLowerCase();
    if (!same && !confirmProjectSwitch()) return;
    activeRef.current = path;
    setProjects((list) => {
      const next = list.some((p) => p.path.toLowerCase() === path.toLowerCase()) ? list : [...list, { path, name: projectName(path) }];
      save(next, path);
      return next;
    });
    setActivePath(path);
  }, []);

  const addFolder = useCallback(async (): Promise<string | null> => {
    try {
      const r = await openDialog({ directory: true, multiple: false, title: 'Add a project folder' });
      const path = Array.isArray(r) ? r[0] : r;
      if (!path) return null;
      addPath(path);
      return path;
    } catch {
      return null;
    }
  }, [addPath]);

  const removeProject = useCallback((path: string) => {
    if (path === activeRef.current && !mayMoveTo(null)) return;
    setProjects((list) => {
      const next = list.filter((p) => p.path !== path);
      setActivePath((a) => {
        const active = a === path ? null : a;
        save(next, active);
        return active;
      });
      return next;
    });
  }, []);

  const activeProject = projects.find((p) => p.path === activePath) ?? null;
  return { projects, activeProject, selectProject, addFolder, addPath, removeProject, root: activeProject?.path ?? home, setRoot: addPath };
}
