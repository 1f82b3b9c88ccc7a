import { mount } from '../shell/mount';
import { startWritingSync } from '../sync';
import { ScrivoApp } from './ScrivoApp';

document.documentElement.dataset.theme = 'dark';
document.body.style.background = 'var(--mx-bg-primary)';
startWritingSync();
mount(<ScrivoApp />);
