package com.kvr.ekvo.qk;

import java.io.ByteArrayOutputStream;

/**
 * A recording response that takes the body in pieces, as the servlet's reply does; finish
 * records the pieces joined as the one body.
 */
public class PieceRecordingResponse extends RecordingResponse {
    private final ByteArrayOutputStream pieces = new ByteArrayOutputStream();
    public long announced = -1;
    public int begins = 0;

    public void beginData(long length) {
        begins++;
        announced = length;
    }

    public void writeData(byte[] bytes, int length) {
        pieces.write(bytes, 0, length);
    }

    /** The body as one piece; false when beginData did not come once or the length differs. */
    public boolean finish() {
        if (pieces.size() > 0) {
            data.add(pieces.toByteArray());
        }
        return begins == 1 && announced == pieces.size();
    }
}
