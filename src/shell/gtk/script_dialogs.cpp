/*
 * Replaces WebKit's alert and confirm with GTK message boxes. scriptDialogCb builds a modal box on
 * the view's toplevel and takes a reference on the WebKit dialog. The response handler sets the
 * confirm result, closes and releases the dialog, and destroys the box.
 */
#include "shell/gtk/script_dialogs.hpp"

namespace parvola::gtk {
namespace {

// The box answers asynchronously, so no nested main loop runs inside WebKit's signal.
void scriptDialogResponseCb(GtkDialog* box, gint response, gpointer data) noexcept {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        // Any response other than OK, including closing the box, counts as not confirmed.
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(dialog);
    // This releases the reference taken when the response handler was connected.
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean scriptDialogCb(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) noexcept {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE for prompt and the leave-page question leaves those to WebKit's default.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    GtkWidget* box = gtk_message_dialog_new(
        window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(window));
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    g_signal_connect(box, "response", G_CALLBACK(scriptDialogResponseCb),
                     webkit_script_dialog_ref(dialog));
    gtk_widget_show(box);
    // TRUE tells WebKit the dialog is handled, so its own overlay is not shown.
    return TRUE;
}

}  // namespace

void showScriptDialogsOnWindow(WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(scriptDialogCb), nullptr);
}

}  // namespace parvola::gtk
