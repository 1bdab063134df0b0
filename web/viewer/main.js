// The viewer starts once every part of it is wired.
openSession();
start();
