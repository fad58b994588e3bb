// Pellowynd's GNOME Shell extension for GNOME 42 to 44 (legacy modules).
/* exported init */
const {Gio, GLib, Meta, Shell, St} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;

class PellowyndExtension {
    enable() {
        const own = ExtensionUtils.getCurrentExtension().imports;
        const {WindowFollower} = own.windowFollower;
        this._follower = new WindowFollower({
            Gio, GLib, Meta,
            display: global.display,
            workspaceManager: global.workspace_manager,
            appOf: window => Shell.WindowTracker.get_default().get_window_app(window),
        });
        this._follower.start();
        this._menu = new own.topBarMenu.TopBarMenu({Gio, GLib, St, PanelMenu, PopupMenu, Main});
        this._menu.start();
    }

    disable() {
        this._menu.stop();
        this._menu = null;
        this._follower.stop();
        this._follower = null;
    }
}

function init() {
    return new PellowyndExtension();
}
