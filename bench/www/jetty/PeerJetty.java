import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.ConcurrentHashMap;
import javax.servlet.http.HttpServlet;
import javax.servlet.http.HttpServletRequest;
import javax.servlet.http.HttpServletResponse;
import org.eclipse.jetty.server.Server;
import org.eclipse.jetty.server.ServerConnector;
import org.eclipse.jetty.servlet.ServletContextHandler;
import org.eclipse.jetty.servlet.ServletHolder;

/**
 * The gateway's Jetty main as it ships (QelWWWJetty.createServer), with one more servlet in
 * the same context: the benchmarks' peer, which serves ready bytes from memory.
 *
 * <p>Usage: PeerJetty PORT CONFIGDIR LIBRARY REPLYDIR. GET /qelwww/peer/NAME answers with the
 * bytes of REPLYDIR/NAME.body under the content type in REPLYDIR/NAME.type, each file read on
 * the first request for it. Prints "listening on 127.0.0.1 port N" as the gateway's main does.
 */
public final class PeerJetty {
    private PeerJetty() {}

    /** Ready bytes, the least a servlet can do for a reply of that size. */
    static final class SameBytes extends HttpServlet {
        private static final long serialVersionUID = 1L;
        private final transient Path directory;
        private final transient ConcurrentHashMap<String, Object[]> replies = new ConcurrentHashMap<>();

        SameBytes(Path directory) {
            this.directory = directory;
        }

        @Override
        protected void doGet(HttpServletRequest request, HttpServletResponse response) throws IOException {
            String name = request.getPathInfo();
            if (name == null || !name.matches("/[A-Za-z0-9_]+")) {
                response.sendError(HttpServletResponse.SC_NOT_FOUND);
                return;
            }
            Object[] reply = replies.computeIfAbsent(name.substring(1), this::load);
            if (reply == null) {
                response.sendError(HttpServletResponse.SC_NOT_FOUND);
                return;
            }
            byte[] body = (byte[]) reply[1];
            response.setContentType((String) reply[0]);
            response.setContentLength(body.length);
            response.getOutputStream().write(body);
        }

        private Object[] load(String name) {
            try {
                String type = Files.readString(directory.resolve(name + ".type")).strip();
                return new Object[] {type, Files.readAllBytes(directory.resolve(name + ".body"))};
            } catch (IOException e) {
                return null;
            }
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 4) {
            System.err.println("usage: PeerJetty PORT CONFIGDIR LIBRARY REPLYDIR");
            System.exit(2);
        }
        Server server = com.kvr.ekvo.qk.QelWWWJetty.createServer(
                Integer.parseInt(args[0]), Path.of(args[1]).toAbsolutePath(), Path.of(args[2]));
        ServletContextHandler context = (ServletContextHandler) server.getHandler();
        context.addServlet(new ServletHolder("peer", new SameBytes(Path.of(args[3]))), "/peer/*");
        server.start();
        ServerConnector connector = (ServerConnector) server.getConnectors()[0];
        System.out.println("listening on 127.0.0.1 port " + connector.getLocalPort());
        System.out.flush();
        server.join();
    }
}
