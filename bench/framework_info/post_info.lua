-- One POST of the viewing server to Echoservice's "info" route, with its tracking headers.
wrk.method = "POST"
wrk.path = "/ECHO/info"
wrk.body = '{"data":{"qvxisVersion":"1.0"}}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Zentrova-Gid"] = "bench-gid"
wrk.headers["Zentrova-Parent-Name"] = "wrk"
wrk.headers["Zentrova-Parent-Pid"] = "1"
wrk.headers["Zentrova-Parent-Taskid"] = "1"
