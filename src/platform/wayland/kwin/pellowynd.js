// Pellowynd's KWin script: reports the active window and the session's windows to Pellowynd's
// window-report service. Pellowynd loads it over org.kde.KWin /Scripting at its start and
// unloads it when it quits. One file serves KWin 5 and KWin 6: the API is told apart at load.
// callDBus cannot build a dictionary, so every report is one JSON string.

var service = 'com.tarquelvane.Pellowynd';
var objectPath = '/com/tarquelvane/Pellowynd/WindowReports';
var reportInterface = 'com.tarquelvane.Pellowynd.WindowReports';

// KWin 6 renamed clients to windows.
var kwin6 = typeof workspace.windowList === 'function';
var api = kwin6 ? {
    windows: function () { return workspace.windowList(); },
    active: function () { return workspace.activeWindow; },
    activated: workspace.windowActivated,
    added: workspace.windowAdded,
    removed: workspace.windowRemoved,
} : {
    windows: function () { return workspace.clientList(); },
    active: function () { return workspace.activeClient; },
    activated: workspace.clientActivated,
    added: workspace.clientAdded,
    removed: workspace.clientRemoved,
};

var numbers = [];  // [window, number] pairs: KWin 5 gives Wayland windows no number of their own
var nextNumber = 1;
var followed = null;

function numberOf(window) {
    for (var i = 0; i < numbers.length; ++i) {
        if (numbers[i][0] === window)
            return numbers[i][1];
    }
    numbers.push([window, nextNumber]);
    return nextNumber++;
}

function forget(window) {
    numbers = numbers.filter(function (pair) { return pair[0] !== window; });
}

function isReported(window) {
    return window && (window.normalWindow || window.dialog) && !window.skipTaskbar && !window.specialWindow;
}

// Texts the service would refuse (too long, control characters) are left out.
function text(value) {
    if (typeof value !== 'string' || value.length === 0 || value.length > 255)
        return undefined;
    if (/[\u0000-\u001f\u007f]/.test(value) || unescape(encodeURIComponent(value)).length > 255)
        return undefined;
    return value;
}

function describe(window) {
    var frame = window.frameGeometry;
    var x11 = !kwin6 ? window.windowId > 0 : window.x11 === true || (window.windowId || 0) > 0;
    var report = {
        id: numberOf(window),
        pid: Math.max(0, window.pid || 0),
        x: Math.round(frame.x),
        y: Math.round(frame.y),
        width: Math.max(1, Math.round(frame.width)),
        height: Math.max(1, Math.round(frame.height)),
        minimized: window.minimized === true,
        client: x11 ? 'x11' : 'wayland',
    };
    if (x11 && window.windowId > 0)
        report.x11Window = window.windowId;
    var texts = {
        wmClass: window.resourceClass,
        wmClassInstance: window.resourceName,
        desktopFile: window.desktopFileName,
    };
    // A Wayland window's app id is what KWin keeps as its class.
    if (!x11)
        texts.appId = window.resourceClass;
    for (var key in texts) {
        var value = text(texts[key] === undefined ? undefined : String(texts[key]));
        if (value !== undefined)
            report[key] = value;
    }
    return report;
}

function call(method, argument) {
    if (argument === undefined)
        callDBus(service, objectPath, reportInterface, method);
    else
        callDBus(service, objectPath, reportInterface, method, argument);
}

function reportFocus() {
    if (followed)
        call('ReportWindow', JSON.stringify(describe(followed)));
    else
        call('ReportNoWindow');
}

function reportWindows() {
    call('ReportWindows', JSON.stringify(api.windows().filter(isReported).map(describe)));
}

function onGeometry() { reportFocus(); }
function onMinimized() { reportFocus(); }

function unfollow() {
    if (!followed)
        return;
    followed.frameGeometryChanged.disconnect(onGeometry);
    followed.minimizedChanged.disconnect(onMinimized);
    followed = null;
}

// KWin sends "no active window" between two activations and while the active window is
// minimised; the service does not pass on a short absence.
function follow(window) {
    if (window !== followed) {
        unfollow();
        if (isReported(window)) {
            followed = window;
            followed.frameGeometryChanged.connect(onGeometry);
            followed.minimizedChanged.connect(onMinimized);
        }
    }
    reportFocus();
}

api.activated.connect(follow);
api.added.connect(function () { reportWindows(); });
api.removed.connect(function (window) {
    if (window === followed)
        unfollow();
    forget(window);
    reportWindows();
    reportFocus();
});
workspace.currentDesktopChanged.connect(reportFocus);

// The logical layout's size: with KWin's Xwayland scale set, the XWayland root is this times
// that scale, and Pellowynd reads the factor from the two.
function reportLayout() {
    var size = workspace.virtualScreenSize;
    if (size && size.width > 0 && size.height > 0)
        call('ReportLayout', JSON.stringify({ width: Math.round(size.width), height: Math.round(size.height) }));
}
workspace.virtualScreenSizeChanged.connect(reportLayout);

reportLayout();
reportWindows();
follow(api.active());
