/*
 * Cuts a WebKit context menu down to its editing entries and tidies the separators. One pass marks
 * what has to go, a second removes it, and a last check drops a trailing separator.
 */
#include "host/platform/linux/context_menu.hpp"

namespace kavro::host {
namespace {

// A list of what may stay: any action not named here, including a custom entry's, counts as not
// editing.
bool isEditingAction(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool trimToEditingActions(WebKitContextMenu* menu) {
  // Collected first: removing items while walking the list would invalidate it.
  GList* remove = nullptr;
  bool kept = false;
  bool lastWasSeparator = true;  // no separator at the top
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (webkit_context_menu_item_is_separator(entry) != FALSE) {
      // Removed entries leave lastWasSeparator alone, so separators around a removed group shrink
      // to one. For Back, separator, Copy, separator, Reload, the first pass keeps Copy and the
      // second separator, which the check at the end removes.
      if (lastWasSeparator) remove = g_list_prepend(remove, entry);
      lastWasSeparator = true;
      continue;
    }
    if (isEditingAction(webkit_context_menu_item_get_stock_action(entry))) {
      kept = true;
      lastWasSeparator = false;
    } else {
      remove = g_list_prepend(remove, entry);
    }
  }
  for (GList* item = remove; item != nullptr; item = item->next) {
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(item->data));
  }
  // Frees the list's nodes only; the entries were borrowed from the menu.
  g_list_free(remove);
  // A separator left at the bottom.
  if (GList* items = webkit_context_menu_get_items(menu)) {
    auto* last = WEBKIT_CONTEXT_MENU_ITEM(g_list_last(items)->data);
    if (webkit_context_menu_item_is_separator(last) != FALSE)
      webkit_context_menu_remove(menu, last);
  }
  return kept;
}

}  // namespace kavro::host
