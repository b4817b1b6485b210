#pragma once
// The device's control socket: a Unix stream socket with a line protocol.
// Each request line is handed to the handler and its answer sent back with
// "\n"; several requests may share a connection.
#include <QByteArray>
#include <QString>
#include <functional>
#include <map>

class cEventLoop;

class cControlServer
{
public:
    using Handler = std::function<QByteArray(const QByteArray &line)>;

    cControlServer(cEventLoop &loop, Handler handler);
    ~cControlServer();
    bool listen(const QString &path, QString *error);
    void close();               // stops listening, drops clients, removes the socket file
    QString path() const { return m_path; }

private:
    struct sClient { QByteArray in, out; };
    void accept();
    void clientEvent(int fd, short ev);
    void drop(int fd);

    cEventLoop &m_loop;
    Handler m_handler;
    QString m_path;
    int m_fd = -1;
    std::map<int, sClient> m_clients;
};
