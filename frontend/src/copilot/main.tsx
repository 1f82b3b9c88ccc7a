import { mount } from '../shell/mount';
import { WindowShell } from '../shell/WindowShell';

mount(<WindowShell title="Nolari Navari" />);
