// The writing check of one file tab: whether it is on, its extension, the
// findings it reports and the panel's state.
import type { Extension } from '@codemirror/state';
import { useEffect, useMemo, useState } from 'react';
import { startWritingSync, useWritingPrefs } from '../../sync';
import type { PlacedIssue } from './issueState';
import { useOnOff } from '../shared/onOffSetting';
import { writingPanelSetting } from './panelSetting';
import { isProseFile } from './prose';
import { writingCheckExtension } from './writingCheckExtension';

const NONE: PlacedIssue[] = [];

// `editorShown`: the text editor is on screen in this tab.
export function useEditorWriting(path: string, editorShown: boolean) {
  const prefs = useWritingPrefs();
  const prose = isProseFile(path);
  const on = prose && prefs.enabled && editorShown;
  const panelOpen = useOnOff(writingPanelSetting);
  const [issues, setIssues] = useState<PlacedIssue[]>(NONE);
  const extension = useMemo(() => writingCheckExtension(setIssues), []);

  useEffect(() => {
    if (on) startWritingSync();
    else setIssues(NONE);
  }, [on]);

  const extensions: Extension[] = useMemo(() => (on ? [extension] : []), [on, extension]);
  // The panel shows with the check off too: its settings turn the check back on.
  return { prose, on, issues: on ? issues : NONE, extensions, panelOpen, panelShown: panelOpen && prose && editorShown };
}
