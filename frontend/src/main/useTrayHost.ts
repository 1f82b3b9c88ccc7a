// Whether the desktop shows the tray icon, as the native side last reported:
// the window's close hides it to the icon, or minimises it while there is none.
import { useEffect, useState } from 'react';
import { onTrayHost, trayHasHost, useSubscription } from '../shortcuts';

export function useTrayHost(): boolean {
  const [host, setHost] = useState(false);
  useEffect(() => {
    let alive = true;
    trayHasHost().then(
      (on) => alive && setHost(on === true),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  useSubscription<boolean>(onTrayHost, (on) => setHost(on === true));
  return host;
}
