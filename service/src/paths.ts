/** Where the service keeps its data by default. */

import os from 'node:os';
import path from 'node:path';

/**
 * The default data folder: $XDG_DATA_HOME/vantrel-pet-service, else
 * ~/.local/share/vantrel-pet-service. On Windows it is %APPDATA%\vantrel-pet-service (the
 * roaming application data, which follows the user as the accounts and pets should), else
 * the same under the profile's AppData\Roaming. VANTREL_PET_DATA_DIR overrides it everywhere.
 */
export function defaultDataDir(
  env: Record<string, string | undefined> = process.env,
  platform: NodeJS.Platform = process.platform,
  home: () => string = os.homedir,
): string {
  if (platform === 'win32') {
    if (env.VANTREL_PET_DATA_DIR) return path.win32.resolve(env.VANTREL_PET_DATA_DIR);
    const roaming =
      env.APPDATA && path.win32.isAbsolute(env.APPDATA)
        ? env.APPDATA
        : path.win32.join(home(), 'AppData', 'Roaming');
    return path.win32.join(roaming, 'vantrel-pet-service');
  }
  if (env.VANTREL_PET_DATA_DIR) return path.resolve(env.VANTREL_PET_DATA_DIR);
  if (env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME))
    return path.join(env.XDG_DATA_HOME, 'vantrel-pet-service');
  return path.join(home(), '.local', 'share', 'vantrel-pet-service');
}
