// Where the end-to-end tests find the program and the small test clients:
// build/ beside the sources, or DZ_BUILD_DIR for a build made elsewhere.
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const BUILD_DIR = process.env.DZ_BUILD_DIR ? resolve(process.env.DZ_BUILD_DIR) : resolve(here, '../../../build');
export const built = (name) => resolve(BUILD_DIR, name);
