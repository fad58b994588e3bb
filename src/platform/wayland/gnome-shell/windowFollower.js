// Follows the focused window and the session's windows and reports them to Pellowynd's
// window-report service on the session bus. Shared by both extension variants (the build adds
// each variant's module wrapping); everything from the shell comes in through `shell`.
/* exported WindowFollower */

var WindowFollower = class WindowFollower {
    constructor(shell) {
        this._shell = shell;  // { Gio, GLib, Meta, display, workspaceManager, appOf }
        this._busName = 'com.tarquelvane.Pellowynd';
        this._objectPath = '/com/tarquelvane/Pellowynd/WindowReports';
        this._interface = 'com.tarquelvane.Pellowynd.WindowReports';
        this._present = false;
        this._focused = null;
        this._focusedSignals = [];
        this._windowSignals = new Map();
        this._displaySignals = [];
        this._workspaceSignal = 0;
        this._watch = 0;
    }

    start() {
        const {Gio, display, workspaceManager} = this._shell;
        this._displaySignals = [
            display.connect('notify::focus-window', () => this._followFocus()),
            display.connect('window-created', (_display, window) => {
                this._watchWindow(window);
                this._reportWindows();
            }),
        ];
        this._workspaceSignal = workspaceManager.connect('active-workspace-changed', () => this._reportFocus());
        for (const window of display.list_all_windows())
            this._watchWindow(window);
        // Reports go out only while Pellowynd runs; when it appears it hears everything at once.
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, this._busName, Gio.BusNameWatcherFlags.NONE,
            () => {
                this._present = true;
                this._reportWindows();
                this._reportFocus();
            },
            () => {
                this._present = false;
            });
        this._followFocus();
    }

    stop() {
        const {Gio, display, workspaceManager} = this._shell;
        if (this._watch)
            Gio.bus_unwatch_name(this._watch);
        this._watch = 0;
        for (const id of this._displaySignals)
            display.disconnect(id);
        this._displaySignals = [];
        if (this._workspaceSignal)
            workspaceManager.disconnect(this._workspaceSignal);
        this._workspaceSignal = 0;
        this._unfollow();
        for (const [window, id] of this._windowSignals)
            window.disconnect(id);
        this._windowSignals.clear();
        if (this._present)
            this._call('ReportWindows', '[]');
        this._present = false;
    }

    _isReported(window) {
        const {Meta} = this._shell;
        const type = window.get_window_type();
        return (type === Meta.WindowType.NORMAL || type === Meta.WindowType.DIALOG) && !window.is_skip_taskbar();
    }

    _watchWindow(window) {
        if (this._windowSignals.has(window))
            return;
        const id = window.connect('unmanaged', () => {
            window.disconnect(id);
            this._windowSignals.delete(window);
            if (window === this._focused)
                this._unfollow();
            this._reportWindows();
        });
        this._windowSignals.set(window, id);
    }

    _followFocus() {
        const window = this._shell.display.focus_window;
        if (window === this._focused) {
            this._reportFocus();
            return;
        }
        this._unfollow();
        if (window && this._isReported(window)) {
            this._focused = window;
            const report = () => this._reportFocus();
            this._focusedSignals = [
                window.connect('position-changed', report),
                window.connect('size-changed', report),
                window.connect('notify::minimized', report),
            ];
        }
        this._reportFocus();
    }

    _unfollow() {
        if (this._focused) {
            for (const id of this._focusedSignals)
                this._focused.disconnect(id);
        }
        this._focused = null;
        this._focusedSignals = [];
    }

    _reportFocus() {
        if (!this._present)
            return;
        if (this._focused)
            this._call('ReportWindow', JSON.stringify(this._describe(this._focused)));
        else
            this._call('ReportNoWindow', null);
    }

    _reportWindows() {
        if (!this._present)
            return;
        const windows = this._shell.display.list_all_windows().filter(w => this._isReported(w));
        this._call('ReportWindows', JSON.stringify(windows.map(w => this._describe(w))));
    }

    // The service refuses a text that is too long or holds control characters: such a text is
    // left out rather than cut, so the report still goes through.
    static _text(value) {
        if (typeof value !== 'string' || value.length === 0 || value.length > 255)
            return undefined;
        // eslint-disable-next-line no-control-regex
        if (/[\u0000-\u001f\u007f]/.test(value) || new TextEncoder().encode(value).length > 255)
            return undefined;
        return value;
    }

    _describe(window) {
        const {Meta} = this._shell;
        const frame = window.get_frame_rect();
        const x11 = window.get_client_type() === Meta.WindowClientType.X11;
        const report = {
            id: window.get_stable_sequence(),
            pid: Math.max(0, window.get_pid()),
            x: frame.x,
            y: frame.y,
            width: Math.max(1, frame.width),
            height: Math.max(1, frame.height),
            minimized: window.minimized,
            client: x11 ? 'x11' : 'wayland',
        };
        if (x11) {
            // An X11 window describes itself by its id in hexadecimal.
            const match = /^0x([0-9a-f]+)/i.exec(window.get_description() || '');
            if (match)
                report.x11Window = parseInt(match[1], 16);
        }
        const texts = {
            wmClass: window.get_wm_class(),
            wmClassInstance: window.get_wm_class_instance(),
            gtkApplicationId: window.get_gtk_application_id(),
            sandboxedAppId: window.get_sandboxed_app_id(),
        };
        // A native Wayland client's app id is what the shell keeps as its class.
        if (!x11)
            texts.appId = window.get_wm_class();
        const app = this._shell.appOf ? this._shell.appOf(window) : null;
        // The shell names windows of apps without a desktop entry "window:N"; those are left out.
        if (app && /\.desktop$/.test(app.get_id() || ''))
            texts.desktopFile = app.get_id();
        for (const [key, value] of Object.entries(texts)) {
            const text = WindowFollower._text(value);
            if (text !== undefined)
                report[key] = text;
        }
        return report;
    }

    _call(method, argument) {
        const {Gio, GLib} = this._shell;
        const parameters = argument === null ? null : new GLib.Variant('(s)', [argument]);
        Gio.DBus.session.call(this._busName, this._objectPath, this._interface, method, parameters, null,
            Gio.DBusCallFlags.NO_AUTO_START, 2000, null, (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // Pellowynd went away or refused: the next change reports again.
                }
            });
    }
};
