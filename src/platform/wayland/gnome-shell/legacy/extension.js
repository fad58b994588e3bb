// Pellowynd's GNOME Shell extension for GNOME 42 to 44 (legacy modules).
/* exported init */
const {Gio, GLib, Meta, Shell} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;

class PellowyndExtension {
    enable() {
        const {WindowFollower} = ExtensionUtils.getCurrentExtension().imports.windowFollower;
        this._follower = new WindowFollower({
            Gio, GLib, Meta,
            display: global.display,
            workspaceManager: global.workspace_manager,
            appOf: window => Shell.WindowTracker.get_default().get_window_app(window),
        });
        this._follower.start();
    }

    disable() {
        this._follower.stop();
        this._follower = null;
    }
}

function init() {
    return new PellowyndExtension();
}
