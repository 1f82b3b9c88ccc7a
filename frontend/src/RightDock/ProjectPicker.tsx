// Files before a project is chosen: open one, pick a recent one, or browse home.
import { Folder, FolderOpen } from 'lucide-react';

export function ProjectPicker({
  projects,
  onAddProject,
  onSelectProject,
  onBrowseHome,
}: {
  projects: { name: string; path: string }[];
  onAddProject: () => void;
  onSelectProject: (path: string) => void;
  onBrowseHome: () => void;
}) {
  return (
    <div className="flex h-full items-center justify-center p-6" data-testid="project-picker">
      <div className="w-full max-w-[380px]">
        <h2 className="text-[16px] font-semibold">Open a project</h2>
        <p className="mt-1 text-[13px] text-secondary">
          Pick the folder you work in. Its files show here, the terminal starts there, and Nolari works inside it.
        </p>
        <button type="button" className="dock-button mt-4" data-brand onClick={onAddProject}>
          <FolderOpen size={14} aria-hidden />
          Open folder…
        </button>
        {projects.length > 0 && (
          <>
            <h3 className="mt-5 text-[11px] font-semibold uppercase tracking-wide text-muted">Recent</h3>
            <ul className="mt-1">
              {projects.map((p) => (
                <li key={p.path}>
                  <button
                    type="button"
                    title={p.path}
                    onClick={() => onSelectProject(p.path)}
                    className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-hover"
                  >
                    <Folder size={14} aria-hidden className="shrink-0 text-accent" />
                    <span className="min-w-0">
                      <span className="block truncate text-[13px]">{p.name}</span>
                      <span className="block truncate text-[11.5px] text-muted">{p.path}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
        <button type="button" className="mt-5 text-[12.5px] text-accent hover:underline" onClick={onBrowseHome}>
          Browse the home folder instead
        </button>
      </div>
    </div>
  );
}
