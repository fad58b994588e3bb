// The GNOME Shell extension's shared logic, as its ES-module variant for GNOME 45 and later
// ships it, driven by a fake shell under gjs: what it reports, when, and what it leaves out.
// Usage: gjs -m windowFollowerTest.js <folder of the ES-module extension>
import GLib from 'gi://GLib';
import System from 'system';

const folder = ARGV[0];
const {WindowFollower} = await import(`file://${folder}/windowFollower.js`);
// The top-bar menu needs the shell's widgets; here only that its module loads and exports it.
const {TopBarMenu} = await import(`file://${folder}/topBarMenu.js`);

let failures = 0;
function check(condition, what) {
    if (!condition) {
        failures++;
        printerr(`FAILED: ${what}`);
    }
}

class Emitter {
    constructor() {
        this._handlers = new Map();
        this._next = 1;
    }

    connect(signal, handler) {
        const id = this._next++;
        this._handlers.set(id, [signal, handler]);
        return id;
    }

    disconnect(id) {
        check(this._handlers.delete(id), `disconnect of an unknown handler ${id}`);
    }

    emit(signal, ...args) {
        for (const [name, handler] of [...this._handlers.values()]) {
            if (name === signal)
                handler(this, ...args);
        }
    }

    get handlerCount() {
        return this._handlers.size;
    }
}

const Meta = {WindowType: {NORMAL: 0, DIALOG: 3, DOCK: 2}, WindowClientType: {WAYLAND: 0, X11: 1}};

class FakeWindow extends Emitter {
    constructor(props) {
        super();
        Object.assign(this, {type: Meta.WindowType.NORMAL, skip: false, minimized: false, description: 'W1'}, props);
    }

    get_window_type() { return this.type; }
    is_skip_taskbar() { return this.skip; }
    get_frame_rect() { return {...this.frame}; }
    get_client_type() { return this.client; }
    get_stable_sequence() { return this.sequence; }
    get_pid() { return this.pid; }
    get_description() { return this.description; }
    get_wm_class() { return this.wmClass ?? null; }
    get_wm_class_instance() { return this.instance ?? null; }
    get_gtk_application_id() { return this.gtkId ?? null; }
    get_sandboxed_app_id() { return this.sandboxed ?? null; }
}

const codex = new FakeWindow({sequence: 7, pid: 4242, client: Meta.WindowClientType.WAYLAND,
    frame: {x: 100, y: 80, width: 800, height: 600}, wmClass: 'chatgpt', instance: 'chatgpt'});
const editor = new FakeWindow({sequence: 8, pid: 5151, client: Meta.WindowClientType.X11, description: '0x1e00007 (Editor)',
    frame: {x: 0, y: 0, width: 400, height: 300}, wmClass: 'Editor', instance: 'editor\u0007', gtkId: 'x'.repeat(300)});
const panel = new FakeWindow({sequence: 9, pid: 1, client: Meta.WindowClientType.X11, type: Meta.WindowType.DOCK,
    frame: {x: 0, y: 0, width: 10, height: 10}});

const display = new Emitter();
display.focus_window = codex;
display.windows = [codex, editor, panel];
display.list_all_windows = () => [...display.windows];
const workspaceManager = new Emitter();

const calls = [];
let appeared = null, vanished = null, unwatched = false;
const Gio = {
    BusType: {SESSION: 2},
    BusNameWatcherFlags: {NONE: 0},
    DBusCallFlags: {NO_AUTO_START: 1},
    bus_watch_name(_type, name, _flags, onAppeared, onVanished) {
        check(name === 'com.tarquelvane.Pellowynd', 'watches our bus name');
        appeared = onAppeared;
        vanished = onVanished;
        return 5;
    },
    bus_unwatch_name(id) { unwatched = id === 5; },
    DBus: {
        session: {
            call(busName, path, iface, method, parameters, _type, flags) {
                check(busName === 'com.tarquelvane.Pellowynd' && path === '/com/tarquelvane/Pellowynd/WindowReports' &&
                    iface === 'com.tarquelvane.Pellowynd.WindowReports', 'calls our service');
                check(flags === Gio.DBusCallFlags.NO_AUTO_START, 'never starts the program');
                calls.push({method, argument: parameters ? JSON.parse(parameters.deepUnpack()[0]) : null});
            },
        },
    },
};
const apps = {4242: 'chatgpt.desktop', 5151: 'window:3'};
const follower = new WindowFollower({Gio, GLib, Meta, display, workspaceManager,
    appOf: w => ({get_id: () => apps[w.pid]})});

follower.start();
check(calls.length === 0, 'nothing is sent before Pellowynd runs');
appeared();
const list = calls.find(c => c.method === 'ReportWindows');
check(list && list.argument.length === 2, 'the list holds the two normal windows, not the dock');
const first = calls.filter(c => c.method === 'ReportWindow').pop();
check(first && JSON.stringify(first.argument) === JSON.stringify({id: 7, pid: 4242, x: 100, y: 80, width: 800,
    height: 600, minimized: false, client: 'wayland', wmClass: 'chatgpt', wmClassInstance: 'chatgpt',
    appId: 'chatgpt', desktopFile: 'chatgpt.desktop'}), `the focused window in full: ${JSON.stringify(first?.argument)}`);

calls.length = 0;
codex.frame.x = 300;
codex.emit('position-changed');
check(calls.length === 1 && calls[0].argument.x === 300, 'a move is reported');
codex.minimized = true;
codex.emit('notify::minimized');
check(calls.length === 2 && calls[1].argument.minimized === true, 'minimising is reported');

calls.length = 0;
display.focus_window = editor;
display.emit('notify::focus-window');
const x11 = calls.pop()?.argument;
check(x11 && x11.client === 'x11' && x11.x11Window === 0x1e00007 && x11.appId === undefined,
    `an X11 window with its id: ${JSON.stringify(x11)}`);
check(x11 && x11.wmClassInstance === undefined && x11.gtkApplicationId === undefined && x11.desktopFile === undefined,
    'texts the service would refuse, and the shell\'s made-up app ids, are left out');
calls.length = 0;
codex.emit('position-changed');
check(calls.length === 0, 'a window that lost the focus is no longer followed');

display.focus_window = null;
display.emit('notify::focus-window');
check(calls.pop()?.method === 'ReportNoWindow', 'no focused window is reported');

calls.length = 0;
display.windows = [codex, panel];
editor.emit('unmanaged');
check(calls.length === 1 && calls[0].method === 'ReportWindows' && calls[0].argument.length === 1, 'a closed window leaves the list');

vanished();
calls.length = 0;
codex.emit('position-changed');
display.emit('notify::focus-window');
check(calls.length === 0, 'nothing is sent while Pellowynd is away');

follower.stop();
check(unwatched, 'stops watching our name');
check(display.handlerCount === 0 && workspaceManager.handlerCount === 0 && codex.handlerCount === 0,
    'every handler is disconnected');

check(typeof TopBarMenu === 'function', 'the ES-module variant exports the top-bar menu');

if (failures > 0)
    System.exit(1);
print('windowFollowerTest: all checks passed');
