// Tells the native side which colour of frame to draw, following data-theme.
import { windowFrame } from '../../shortcuts';

export function startFrameFollower(root: HTMLElement = document.documentElement): () => void {
  let lastSent: boolean | undefined;
  const sync = () => {
    const dark = root.getAttribute('data-theme') !== 'light';
    if (dark === lastSent) return;
    lastSent = dark;
    let pending: Promise<boolean>;
    try {
      pending = windowFrame(dark);
    } catch (e) {
      pending = Promise.reject(e);
    }
    pending.then(
      (drawn) => {
        if (drawn === true) root.setAttribute('data-native-frame', '');
        else root.removeAttribute('data-native-frame');
      },
      () => root.removeAttribute('data-native-frame'),
    );
  };
  sync();
  const observer = new MutationObserver(sync);
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}
