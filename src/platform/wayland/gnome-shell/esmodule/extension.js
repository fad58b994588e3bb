// Pellowynd's GNOME Shell extension for GNOME 45 and later (ES modules).
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {WindowFollower} from './windowFollower.js';

export default class PellowyndExtension extends Extension {
    enable() {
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
