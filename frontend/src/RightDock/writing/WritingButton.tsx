// The file toolbar's writing-check button, with the count of findings.
import { SpellCheck } from 'lucide-react';
import { IconButton } from '../../ui/controls';
import { writingPanelSetting } from './panelSetting';
import { badgeText } from './panelTexts';

export function WritingButton({ open, count }: { open: boolean; count: number | null }) {
  return (
    <IconButton
      size="sm"
      active={open}
      title={open ? 'Hide Nolari Scrivo' : 'Nolari Scrivo: spelling & grammar'}
      onClick={() => writingPanelSetting.toggle()}
      className="relative"
      data-testid="writing-button"
    >
      <SpellCheck size={13} aria-hidden />
      {count !== null && count > 0 && (
        <span className="absolute -right-1 -top-1 min-w-[14px] rounded-full bg-danger px-[3px] text-center text-[9px] font-semibold leading-[14px] text-white" data-testid="writing-badge">
          {badgeText(count)}
        </span>
      )}
    </IconButton>
  );
}
