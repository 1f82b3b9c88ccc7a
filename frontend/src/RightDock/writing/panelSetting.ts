// Whether the writing panel is open, for every prose tab.
import { onOffSetting } from '../shared/onOffSetting';

export const writingPanelSetting = onOffSetting('trovik-scrivo-panel', false);
