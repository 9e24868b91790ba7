/* The yardstick of bench/framework_info: a minimal epoll HTTP/1.0 server in C. It accepts, reads
 * one request (headers and a body of Content-Length bytes), answers a fixed 200 JSON reply and
 * closes the connection, as the framework does for every request, but without routing, a queue
 * between threads or a log. Each thread has a listening socket of its own on the port
 * (SO_REUSEPORT) and its own epoll loop.
 * Usage: reference_server <address> <port> [threads [reply body]] (1 thread, Echoservice's info
 * reply by default) */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

enum { buffer_size = 8192, max_connections = 65536 };

struct conn {
    int used;
    size_t have;
    char data[buffer_size];
};

/* Indexed by descriptor, which the threads share without overlap. */
static struct conn* conns[max_connections];
static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

/* The same reply Echoservice gives to "info" unless another body is given. */
static const char* body = "{\"data\":{\"service\":\"Echoservice\",\"prefix\":\"ECHO\",\"echoVersion\":\"1.0.0\"}}";
static char reply[1024];
static size_t reply_length;
static struct sockaddr_in addr;

/* 1 when the buffer holds the headers and the body they announce. */
static int complete(const struct conn* c) {
    const char* end = memmem(c->data, c->have, "\r\n\r\n", 4);
    if (end == NULL) return 0;
    size_t head = (size_t)(end - c->data) + 4;
    long length = 0;
    const char* p = c->data;
    while (p < end) {
        const char* line_end = memmem(p, (size_t)(end - p) + 2, "\r\n", 2);
        if (line_end == NULL) break;
        if ((size_t)(line_end - p) > 15 && strncasecmp(p, "Content-Length:", 15) == 0) length = atol(p + 15);
        p = line_end + 2;
    }
    if (length < 0) length = 0;
    return c->have >= head + (size_t)length || c->have == buffer_size;
}

static void finish(int epfd, int fd) {
    epoll_ctl(epfd, EPOLL_CTL_DEL, fd, NULL);
    conns[fd]->used = 0;
    close(fd); /* the number may go to another thread's connection from here on */
}

static int open_listener(void) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
        perror("reference_server");
        exit(1);
    }
    return listener;
}

static void* serve(void* arg) {
    int listener = (int)(long)arg;
    int epfd = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(epfd, EPOLL_CTL_ADD, listener, &ev);

    struct epoll_event events[256];
    while (!stop_requested) {
        int n = epoll_wait(epfd, events, 256, 200);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener) {
                for (;;) {
                    int c = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c < 0) break;
                    if (c >= max_connections) {
                        close(c);
                        continue;
                    }
                    if (conns[c] == NULL) conns[c] = malloc(sizeof(struct conn));
                    conns[c]->used = 1;
                    conns[c]->have = 0;
                    struct epoll_event cev = {.events = EPOLLIN, .data.fd = c};
                    epoll_ctl(epfd, EPOLL_CTL_ADD, c, &cev);
                }
                continue;
            }
            struct conn* c = conns[fd];
            ssize_t got = read(fd, c->data + c->have, buffer_size - c->have);
            if (got <= 0) {
                if (got < 0 && errno == EAGAIN) continue;
                finish(epfd, fd);
                continue;
            }
            c->have += (size_t)got;
            if (!complete(c)) continue;
            /* The reply is small enough for the socket buffer of a fresh connection. */
            ssize_t w = write(fd, reply, reply_length);
            (void)w;
            finish(epfd, fd);
        }
    }
    close(epfd);
    close(listener);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: reference_server <address> <port> [threads [reply body]]\n");
        return 2;
    }
    int threads = argc > 3 ? atoi(argv[3]) : 1;
    if (threads < 1 || threads > 256) threads = 1;
    if (argc > 4) body = argv[4];
    reply_length = (size_t)snprintf(reply, sizeof reply,
                                    "HTTP/1.0 200 OK\r\nContent-Length: %zu\r\nContent-Type: application/json\r\n\r\n%s",
                                    strlen(body), body);
    if (reply_length >= sizeof reply) return 2;
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);

    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((unsigned short)atoi(argv[2]));
    if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1) {
        fprintf(stderr, "reference_server: bad address\n");
        return 1;
    }
    /* Every listener is open before the first thread runs, so the port takes connections at once. */
    int listeners[256];
    for (int i = 0; i < threads; ++i) listeners[i] = open_listener();
    pthread_t ids[256];
    for (int i = 1; i < threads; ++i) pthread_create(&ids[i], NULL, serve, (void*)(long)listeners[i]);
    serve((void*)(long)listeners[0]);
    for (int i = 1; i < threads; ++i) pthread_join(ids[i], NULL);
    return 0;
}
