// Lint rules for the browser tests in tests/e2e and the soak in tests/soak (plain Node ES modules). Used by scripts/build-ui
// from the repository root, since those files sit outside this folder.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['**/artifacts/**'] },
  {
    files: ['**/*.mjs'],
    ...js.configs.recommended,
    languageOptions: {
      ecmaVersion: 2023,
      sourceType: 'module',
      // Functions passed to page.evaluate run in the page, so browser globals are legitimate there.
      globals: { ...globals.node, ...globals.browser },
    },
  },
];
