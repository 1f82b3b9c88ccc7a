// The file chooser as the file views ask for it: one file, no folder.
import { openDialog } from '../../platform/plugins';

export async function openFileDialog(title: string): Promise<string | null> {
  try {
    const r = await openDialog({ title, multiple: false, directory: false });
    const path = Array.isArray(r) ? r[0] : r;
    return path || null;
  } catch {
    return null;
  }
}
