import { mount } from '../shell/mount';
import { startFrameFollower } from './look/frame';
import { themeStore } from '../ui/theme';
import { windowLookStore } from './look/windowLook';
import { MainApp } from './MainApp';

// The look is applied before the first render, so the page never flashes.
themeStore.start();
startFrameFollower();
windowLookStore.start();
mount(<MainApp />);
