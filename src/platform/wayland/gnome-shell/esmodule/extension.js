// Pellowynd's GNOME Shell extension for GNOME 45 and later (ES modules).
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';

import {TopBarMenu} from './topBarMenu.js';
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
        this._menu = new TopBarMenu({Gio, GLib, St, PanelMenu, PopupMenu, Main});
        this._menu.start();
    }

    disable() {
        this._menu.stop();
        this._menu = null;
        this._follower.stop();
        this._follower = null;
    }
}
