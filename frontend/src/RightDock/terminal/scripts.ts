// The project's scripts a terminal offers to run.
import { fsReadTextFile, isPlainObject } from '../../shortcuts';

export interface ProjectScript {
  name: string;
  command: string;
}

export function packageScripts(text: string): ProjectScript[] {
  try {
    const scripts = (JSON.parse(text) as { scripts?: unknown }).scripts;
    if (!isPlainObject(scripts)) return [];
    return Object.keys(scripts)
      .slice(0, 14)
      .map((name) => ({ name, command: `npm run ${name}` }));
  } catch {
    return [];
  }
}

const CARGO = ['cargo build', 'cargo test', 'cargo run'].map((c) => ({ name: c, command: c }));

export async function projectScripts(cwd: string): Promise<ProjectScript[]> {
  const sep = cwd.includes('\\') ? '\\' : '/';
  const [npm, cargo] = await Promise.all([
    fsReadTextFile(`${cwd}${sep}package.json`).then(packageScripts, () => []),
    fsReadTextFile(`${cwd}${sep}Cargo.toml`).then(() => CARGO, () => []),
  ]);
  return [...npm, ...cargo];
}
