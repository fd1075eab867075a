-- Script execution-time report: calls slower than mili_sec milliseconds are logged.
EXEC_TIME = {
    mili_sec = 3,
    save_messages = false,
}
