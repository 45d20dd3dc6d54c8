def main():
    data = [i * 7 % 16 for i in range(1, 17)]
    n = 0
    for i in range(1, 300001):
        t = i % 16
        for x in data:
            n += 1
            if x == t:
                break
        k = 0
        while True:
            k += 1
            if k * k > t:
                break
        n += k
    print(n)

main()
