// Test only: opens the shell's Eval and screenshot interfaces to the test that started it.
/* exported init */
class UnsafeMode {
    enable() {
        global.context.unsafe_mode = true;
    }

    disable() {
        global.context.unsafe_mode = false;
    }
}

function init() {
    return new UnsafeMode();
}
