// One word-wrap switch for every editor and diff of the dock.
import { onOffSetting, useOnOff } from './onOffSetting';

export const wrapSetting = onOffSetting('trovik-editor-wrap', false);

export const useWrap = () => useOnOff(wrapSetting);
