// Pellowynd's icon in the top bar with the tray menu's three items, for GNOME sessions where no
// status-notifier host shows tray icons. Shown only while Pellowynd runs and no host exists; the
// items call the program over its window-report service. Shared by both extension variants;
// everything from the shell comes in through `shell`.
/* exported TopBarMenu */

var TopBarMenu = class TopBarMenu {
    constructor(shell) {
        this._shell = shell;  // { Gio, GLib, St, PanelMenu, PopupMenu, Main }
        this._button = null;
        this._programPresent = false;
        this._hostPresent = false;
        this._watches = [];
    }

    start() {
        const {Gio} = this._shell;
        const watch = (name, set) => Gio.bus_watch_name(Gio.BusType.SESSION, name, Gio.BusNameWatcherFlags.NONE,
            () => set(true), () => set(false));
        this._watches = [
            watch('com.tarquelvane.Pellowynd', present => {
                this._programPresent = present;
                this._update();
            }),
            watch('org.kde.StatusNotifierWatcher', present => {
                this._hostPresent = present;
                this._update();
            }),
        ];
    }

    stop() {
        for (const id of this._watches)
            this._shell.Gio.bus_unwatch_name(id);
        this._watches = [];
        this._programPresent = false;
        this._update();
    }

    _update() {
        const wanted = this._programPresent && !this._hostPresent;
        if (wanted && !this._button)
            this._show();
        else if (!wanted && this._button)
            this._hide();
    }

    _show() {
        const {Gio, St, PanelMenu, PopupMenu, Main} = this._shell;
        this._button = new PanelMenu.Button(0.0, 'Pellowynd', false);
        this._button.add_child(new St.Icon({
            gicon: new Gio.ThemedIcon({name: 'com.tarquelvane.Pellowynd'}),
            style_class: 'system-status-icon',
        }));
        const items = [
            ['Open Tovrel\u2026', 'OpenWindow', 'management'],
            ['Settings\u2026', 'OpenWindow', 'settings'],
            ['Quit', 'Quit', null],
        ];
        items.forEach(([label, method, argument], index) => {
            if (index === 1)
                this._button.menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
            const item = new PopupMenu.PopupMenuItem(label);
            item.connect('activate', () => this._call(method, argument));
            this._button.menu.addMenuItem(item);
        });
        Main.panel.addToStatusArea('pellowynd', this._button);
    }

    _hide() {
        this._button.destroy();
        this._button = null;
    }

    _call(method, argument) {
        const {Gio, GLib} = this._shell;
        Gio.DBus.session.call('com.tarquelvane.Pellowynd', '/com/tarquelvane/Pellowynd/WindowReports',
            'com.tarquelvane.Pellowynd.WindowReports', method,
            argument === null ? null : new GLib.Variant('(s)', [argument]), null, Gio.DBusCallFlags.NO_AUTO_START, 2000,
            null, null);
    }
};
