import { mount } from '../shell/mount';
import { CopilotBar } from './CopilotBar';
import './copilot.css';

document.documentElement.dataset.theme = 'dark';
mount(<CopilotBar />);
