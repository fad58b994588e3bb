// The KWin script under gjs with a fake KWin, once with the KWin 5 API and once with KWin 6's
// (which cannot run here): what it reports, and that it follows only the active window.
// Usage: gjs -m kwinScriptTest.js <path of pellowynd.js>
import GLib from 'gi://GLib';
import System from 'system';

const source = new TextDecoder().decode(GLib.file_get_contents(ARGV[0])[1]);

let failures = 0;
function check(condition, what) {
    if (!condition) {
        failures++;
        printerr(`FAILED: ${what}`);
    }
}

class Signal {
    constructor() { this.handlers = []; }
    connect(handler) { this.handlers.push(handler); }
    disconnect(handler) {
        const before = this.handlers.length;
        this.handlers = this.handlers.filter(h => h !== handler);
        check(this.handlers.length === before - 1, 'disconnect of a handler that was not connected');
    }
    emit(...args) { for (const h of [...this.handlers]) h(...args); }
}

function makeWindow(props) {
    return Object.assign({normalWindow: true, dialog: false, skipTaskbar: false, specialWindow: false, minimized: false,
        frameGeometryChanged: new Signal(), minimizedChanged: new Signal()}, props);
}

function run(kwin6) {
    const label = kwin6 ? 'KWin 6' : 'KWin 5';
    const codex = makeWindow({pid: 4242, frameGeometry: {x: 100.4, y: 80, width: 800, height: 600},
        resourceClass: 'chatgpt', resourceName: 'chatgpt', desktopFileName: 'chatgpt'});
    const editor = makeWindow({pid: 5151, windowId: 0x1e00007, frameGeometry: {x: 0, y: 0, width: 400, height: 300},
        resourceClass: 'editor', resourceName: 'editor\n', desktopFileName: ''});
    if (kwin6)
        editor.x11 = true;
    const menu = makeWindow({normalWindow: false, pid: 1, frameGeometry: {x: 0, y: 0, width: 5, height: 5}});
    let windows = [codex, editor, menu];
    const signals = {activated: new Signal(), added: new Signal(), removed: new Signal()};
    const workspace = {currentDesktopChanged: new Signal(), virtualScreenSize: {width: 1600, height: 1000},
        virtualScreenSizeChanged: new Signal()};
    if (kwin6) {
        Object.assign(workspace, {windowList: () => windows, activeWindow: codex, windowActivated: signals.activated,
            windowAdded: signals.added, windowRemoved: signals.removed});
    } else {
        Object.assign(workspace, {clientList: () => windows, activeClient: codex, clientActivated: signals.activated,
            clientAdded: signals.added, clientRemoved: signals.removed});
    }
    const calls = [];
    const callDBus = (service, path, iface, method, argument) => {
        check(service === 'com.tarquelvane.Pellowynd' && path === '/com/tarquelvane/Pellowynd/WindowReports' &&
            iface === 'com.tarquelvane.Pellowynd.WindowReports', `${label}: calls our service`);
        calls.push({method, argument: argument === undefined ? null : JSON.parse(argument)});
    };
    // eslint-disable-next-line no-new-func
    new Function('workspace', 'callDBus', source)(workspace, callDBus);

    const layout = calls.find(c => c.method === 'ReportLayout');
    check(layout && layout.argument.width === 1600 && layout.argument.height === 1000,
        `${label}: the logical layout's size is reported: ${JSON.stringify(layout)}`);
    const list = calls.find(c => c.method === 'ReportWindows');
    check(list && list.argument.length === 2, `${label}: the list holds the two normal windows`);
    const first = calls.filter(c => c.method === 'ReportWindow').pop()?.argument;
    check(first && first.pid === 4242 && first.x === 100 && first.client === 'wayland' && first.appId === 'chatgpt' &&
        first.wmClass === 'chatgpt' && first.desktopFile === 'chatgpt' && first.id > 0,
        `${label}: the active window in full: ${JSON.stringify(first)}`);

    calls.length = 0;
    codex.frameGeometry = {x: 300, y: 80, width: 800, height: 600};
    codex.frameGeometryChanged.emit(codex);
    codex.minimized = true;
    codex.minimizedChanged.emit();
    check(calls.length === 2 && calls[0].argument.x === 300 && calls[1].argument.minimized === true,
        `${label}: a move and minimising are reported`);

    calls.length = 0;
    signals.activated.emit(editor);
    const x11 = calls.pop()?.argument;
    check(x11 && x11.client === 'x11' && x11.x11Window === 0x1e00007 && x11.appId === undefined &&
        x11.wmClassInstance === undefined && x11.desktopFile === undefined && x11.id !== first.id,
        `${label}: an X11 window, texts the service would refuse left out: ${JSON.stringify(x11)}`);
    check(codex.frameGeometryChanged.handlers.length === 0, `${label}: the window that lost the focus is let go`);

    calls.length = 0;
    signals.activated.emit(null);
    check(calls.pop()?.method === 'ReportNoWindow', `${label}: no active window is reported`);

    calls.length = 0;
    workspace.virtualScreenSize = {width: 3200, height: 1000};
    workspace.virtualScreenSizeChanged.emit();
    check(calls.length === 1 && calls[0].method === 'ReportLayout' && calls[0].argument.width === 3200,
        `${label}: a new layout is reported: ${JSON.stringify(calls)}`);

    calls.length = 0;
    windows = [codex, menu];
    signals.removed.emit(editor);
    check(calls.some(c => c.method === 'ReportWindows' && c.argument.length === 1), `${label}: a closed window leaves the list`);
}

run(false);
run(true);
if (failures > 0)
    System.exit(1);
print('kwinScriptTest: all checks passed');
