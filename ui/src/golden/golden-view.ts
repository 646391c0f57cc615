import type { FrameModel, ShellModel, SignInModel } from '../lib/protocol';

/** The shell of the signed-in application. */
export type AppShellModel = ShellModel & { screen: 'app'; signIn: null; frame: FrameModel };

/** The shell of the sign-in screen. */
export type SignInShellModel = ShellModel & { screen: 'signIn'; signIn: SignInModel; frame: null };

/**
 * One golden view file of the core's tests (tests/golden/views/<kind>.json): a complete `view`
 * message whose page is narrowed to the model type of its kind. dev/golden-types.mjs writes every
 * file as an object literal of this type, so tsc reports any field the two sides disagree on.
 */
export interface GoldenView<Page, Shell extends ShellModel = AppShellModel> {
  type: 'view';
  rev: number;
  shell: Shell;
  page: Page;
}
