'''Clicks at a point of a wlroots desktop through wayvnc's UNIX socket.

A headless sway has no pointer of its own (no input devices), so nothing reaches a Wayland client
such as waybar; wayvnc adds one through the compositor's virtual-pointer protocol and moves it as
its VNC clients say. This is the smallest such client: the RFB 3.8 handshake without
authentication, then pointer events (move, press, release of the left button).

    vnc_pointer.py SOCKET X Y
'''

import socket
import struct
import sys


def receive(connection, size):
    data = b''
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            sys.exit('wayvnc closed the connection during the handshake')
        data += chunk
    return data


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.connect(path)
        version = receive(connection, 12)
        if not version.startswith(b'RFB 003.'):
            sys.exit(f'not an RFB server: {version!r}')
        connection.sendall(b'RFB 003.008\n')
        count = receive(connection, 1)[0]
        if count == 0:
            reason = receive(connection, struct.unpack('>I', receive(connection, 4))[0])
            sys.exit(f'wayvnc refused the connection: {reason.decode(errors="replace")}')
        if 1 not in receive(connection, count):
            sys.exit('wayvnc asks for authentication')
        connection.sendall(b'\x01')  # security type None
        if struct.unpack('>I', receive(connection, 4))[0] != 0:
            sys.exit('wayvnc refused the connection')
        connection.sendall(b'\x01')  # ClientInit: shared
        width, height = struct.unpack('>HH', receive(connection, 4))
        receive(connection, 16)  # pixel format
        receive(connection, struct.unpack('>I', receive(connection, 4))[0])  # desktop name
        if not (0 <= x < width and 0 <= y < height):
            sys.exit(f'{x},{y} is outside the {width}x{height} desktop')
        # PointerEvent: type 5, button mask (bit 0: left), x, y. The move comes first, so the
        # press lands on the surface under the point.
        for mask in (0, 1, 0):
            connection.sendall(struct.pack('>BBHH', 5, mask, x, y))
        # Closing right away could lose the last events: wait until wayvnc has read them (it
        # answers nothing, so the read ends when it closes or after the shutdown below).
        connection.shutdown(socket.SHUT_WR)
        connection.settimeout(5)
        try:
            while connection.recv(4096):
                pass
        except (socket.timeout, ConnectionResetError):
            pass


if __name__ == '__main__':
    main()
